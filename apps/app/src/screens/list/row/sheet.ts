import { cn } from '@/ui';

/** Dialog placement: a centred box on wide screens, a bottom sheet on sheet layouts. */
export function dialogPlacement(
  sheet: boolean,
  centredClass: string,
): { positioning: 'centered' | 'custom'; className: string } {
  return sheet
    ? {
        positioning: 'custom',
        className: cn(
          'inset-x-0 bottom-0 max-w-none sm:max-w-none max-h-[92dvh] overflow-y-auto rounded-b-none rounded-t-[20px]',
          'pb-[max(20px,env(safe-area-inset-bottom))] data-[state=open]:animate-sheet-enter',
        ),
      }
    : { positioning: 'centered', className: centredClass };
}
