// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import { Button, Input } from '.';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

describe('Button', () => {
  it('lets a caller class replace the variant class of the same kind', () => {
    render(
      <Button variant="default" className="bg-secondary px-1">
        Go
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Go' });
    expect(button).toHaveAttribute('data-slot', 'button');
    expect(button.className).toContain('bg-secondary');
    expect(button.className).not.toMatch(/(^| )bg-primary( |$)/);
    expect(button.className).toContain('px-1');
    expect(button.className).not.toMatch(/(^| )px-3\.5( |$)/);
  });
});

describe('Input', () => {
  it.each([
    [undefined, 'sentences'],
    ['text', 'sentences'],
    ['email', 'none'],
    ['password', 'none'],
  ] as const)('type %s capitalises %s', (type, expected) => {
    render(<Input type={type} aria-label={`field-${type}`} />);
    const input = screen.getByLabelText(`field-${type}`);
    expect(input).toHaveAttribute('autocapitalize', expected);
    expect(input).toHaveAttribute('data-slot', 'input');
  });
});

describe('focus ring', () => {
  /** WCAG contrast ratio of two #rrggbb colours. */
  const contrast = (a: string, b: string) => {
    const luminance = (hex: string) => {
      const full = hex.length === 4 ? `#${[...hex.slice(1)].map((c) => c + c).join('')}` : hex;
      const [r, g, b2] = [1, 3, 5].map((i) => {
        const c = parseInt(full.slice(i, i + 2), 16) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r! + 0.7152 * g! + 0.0722 * b2!;
    };
    const [lo, hi] = [luminance(a), luminance(b)].sort((x, y) => x - y);
    return (hi! + 0.05) / (lo! + 0.05);
  };

  it('reaches 3:1 against the page in both themes, drawn at full strength', () => {
    const here = import.meta.dirname;
    const themes = readFileSync(join(here, 'tokens.css'), 'utf8').split(/^\.dark\b/m);
    expect(themes).toHaveLength(2);
    for (const theme of themes) {
      const value = (name: string) => new RegExp(`--${name}:\\s*(#[0-9a-fA-F]{3,6});`).exec(theme)![1]!;
      expect(contrast(value('ring'), value('background'))).toBeGreaterThanOrEqual(3);
    }
    // A see-through ring (ring-ring/50) falls to about 2:1 whatever the token.
    const root = join(here, '..');
    const faded = readdirSync(root, { recursive: true, encoding: 'utf8' })
      .filter((path) => /\.(tsx|css)$/.test(path) && !path.includes('.test.'))
      .filter((path) => /\b(ring|outline)-ring\/\d+/.test(readFileSync(join(root, path), 'utf8')));
    expect(faded).toEqual([]);
  });
});
