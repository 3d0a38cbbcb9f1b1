import { describe, expect, it } from 'vitest';
import { filterSlashItems } from './slash';

const titles = (query: string) => filterSlashItems(query).map((item) => item.title);

describe('filterSlashItems', () => {
  it.each([
    ['', ['Checklist', 'Bulleted list', 'Numbered list', 'Text']],
    ['che', ['Checklist']],
    ['1', ['Numbered list']],
    ['list', ['Checklist', 'Bulleted list', 'Numbered list']],
    ['LIST', ['Checklist', 'Bulleted list', 'Numbered list']],
    ['todo', ['Checklist']],
    ['ul', ['Bulleted list']],
    ['ol', ['Numbered list']],
    ['ed l', ['Bulleted list', 'Numbered list']],
    ['para', ['Text']],
    ['ordered', ['Numbered list']],
    ['z', []],
    ['ist', ['Checklist', 'Bulleted list', 'Numbered list']],
    ['ext', ['Text']],
  ])('query %j offers %j', (query, expected) => {
    expect(titles(query)).toEqual(expected);
  });
});
