import type { ComponentProps } from 'react';
import { cva, type VariantProps } from 'class-variance-authority';
import { Slot } from 'radix-ui';
import { cn } from './cn';

export const buttonVariants = cva(
  [
    'inline-flex shrink-0 items-center justify-center rounded-full border border-transparent bg-clip-padding',
    'text-sm font-medium whitespace-nowrap transition-all outline-none select-none',
    'focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring',
    'active:not-aria-[haspopup]:translate-y-px',
    'disabled:pointer-events-none disabled:opacity-50',
    'aria-invalid:border-destructive aria-invalid:ring-[3px] aria-invalid:ring-destructive/20',
    'dark:aria-invalid:border-destructive/50 dark:aria-invalid:ring-destructive/40',
    "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
  ].join(' '),
  {
    variants: {
      variant: {
        default: 'bg-primary text-primary-foreground hover:bg-primary/80',
        outline: [
          'border-border bg-background hover:bg-muted hover:text-foreground',
          'aria-expanded:bg-muted aria-expanded:text-foreground',
          'dark:border-input dark:bg-input/30 dark:hover:bg-input/50',
        ].join(' '),
        secondary:
          'bg-secondary text-secondary-foreground hover:bg-[color-mix(in_oklab,var(--secondary),var(--foreground)_5%)]',
        ghost: [
          'hover:bg-muted hover:text-foreground aria-expanded:bg-muted aria-expanded:text-foreground',
          'dark:hover:bg-muted/50',
        ].join(' '),
        destructive: [
          'bg-destructive/10 text-destructive hover:bg-destructive/20',
          'focus-visible:border-destructive/40 focus-visible:ring-destructive/20',
          'dark:bg-destructive/20 dark:hover:bg-destructive/30 dark:focus-visible:ring-destructive/40',
          // The destructive red is made for light pages: on the dark tint it stays near 3:1, so the
          // enabled button already looks disabled and halving it changes little. A lighter red reads.
          'dark:text-[color-mix(in_oklab,var(--destructive),white_35%)]',
        ].join(' '),
        link: 'text-primary underline-offset-4 hover:underline',
      },
      size: {
        default: 'h-9 gap-1.5 px-3.5 has-data-[icon=inline-end]:pr-2 has-data-[icon=inline-start]:pl-2',
        xs: [
          'h-6 gap-1 px-2 text-xs rounded-[min(var(--radius-md),10px)]',
          'has-data-[icon=inline-end]:pr-1.5 has-data-[icon=inline-start]:pl-1.5',
          "[&_svg:not([class*='size-'])]:size-3",
          'in-data-[slot=button-group]:rounded-lg',
        ].join(' '),
        sm: [
          'h-7 gap-1 px-2.5 text-[0.8rem] rounded-[min(var(--radius-md),12px)]',
          'has-data-[icon=inline-end]:pr-1.5 has-data-[icon=inline-start]:pl-1.5',
          "[&_svg:not([class*='size-'])]:size-3.5",
          'in-data-[slot=button-group]:rounded-lg',
        ].join(' '),
        lg: 'h-9 gap-1.5 px-2.5 has-data-[icon=inline-end]:pr-2 has-data-[icon=inline-start]:pl-2',
        icon: 'size-8',
        'icon-xs': [
          'size-6 rounded-[min(var(--radius-md),10px)]',
          "[&_svg:not([class*='size-'])]:size-3",
          'in-data-[slot=button-group]:rounded-lg',
        ].join(' '),
        'icon-sm': 'size-7 rounded-[min(var(--radius-md),12px)] in-data-[slot=button-group]:rounded-lg',
        'icon-lg': 'size-9',
      },
    },
    defaultVariants: { variant: 'default', size: 'default' },
  },
);

export type ButtonProps = ComponentProps<'button'> & VariantProps<typeof buttonVariants> & { asChild?: boolean };

export function Button({ className, variant, size, asChild = false, ...props }: ButtonProps) {
  const Comp = asChild ? Slot.Root : 'button';
  return (
    <Comp
      data-slot="button"
      data-variant={variant ?? 'default'}
      data-size={size ?? 'default'}
      className={cn(buttonVariants({ variant, size }), className)}
      {...props}
    />
  );
}
