// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import { Button, Input } from '.';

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
