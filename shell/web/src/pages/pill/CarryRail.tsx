// Where a saved conversation can be carried next: one choice per web assistant, in
// equal columns, with a thumb sliding under the chosen one. The assistant that cut
// the conversation off is struck through and cannot be chosen.

import { useEffect, useRef } from 'preact/hooks';
import type { AssistantOption } from '../../api/records';
import { keys } from '../../shared/os_words';
import { carryDisabled, wallLabel } from './carry';

interface CarryRailProps {
  options: readonly AssistantOption[];
  wall: string | null;
  selected: number;
  onHover: (index: number) => void;
  onCarry: (option: AssistantOption) => void;
}

export function CarryRail({ options, wall, selected, onHover, onCarry }: CarryRailProps) {
  const wallName = wallLabel(wall);
  const columns = options.length;
  const rail = useRef<HTMLDivElement>(null);
  // Under a large text scale the saved panel scrolls: the choice Enter acts on
  // stays in view.
  useEffect(() => {
    rail.current?.querySelector('[aria-checked="true"]')?.scrollIntoView({ block: 'nearest' });
  }, [selected]);
  return (
    <div class="carry-rail" ref={rail}>
      <p class="carry-heading">{wallName !== null ? `${wallName} cut you off. Finish it in:` : 'Take it somewhere else:'}</p>
      <div
        class="carry-options"
        role="radiogroup"
        aria-label="Where to carry this conversation"
        style={{ gridTemplateColumns: `repeat(${columns}, 1fr)` }}
      >
        <span
          class="carry-thumb"
          aria-hidden="true"
          style={{ width: `${100 / columns}%`, transform: `translateX(${selected * 100}%)` }}
        />
        {options.map((option, index) => {
          const disabled = carryDisabled(option, wall);
          return (
            <button
              type="button"
              role="radio"
              key={option.id}
              class={disabled ? 'carry-option carry-wall' : 'carry-option'}
              aria-checked={index === selected}
              disabled={disabled}
              tabIndex={-1}
              onMouseEnter={() => !disabled && onHover(index)}
              onClick={() => onCarry(option)}
            >
              {option.label}
            </button>
          );
        })}
      </div>
      <p class="carry-note">↵ copies the handover and opens it in your browser. Press {keys.paste}.</p>
    </div>
  );
}
