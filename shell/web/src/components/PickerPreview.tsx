// A still picture of the picker, for the onboarding page to show what a grab looks
// like: a list of conversations with one selected, or the file it was saved to.

import { keyLabel } from '../shared/os_words';

export interface PreviewRow {
  title: string;
  meta: string;
}

export interface PreviewSaved {
  file: string;
  words: number;
  turns?: number;
  hours?: number;
}

interface PickerPreviewProps {
  rows?: PreviewRow[];
  selected?: number;
  pressed?: boolean;
  query?: string;
  status?: string;
  saved?: PreviewSaved;
  footer?: string;
}

export function PickerPreview({
  rows = [],
  selected = 0,
  pressed = false,
  query,
  status,
  saved,
  footer = 'The conversation itself, not a summary',
}: PickerPreviewProps) {
  const count = rows.length === 1 ? '1 conversation' : `${rows.length} conversations`;
  return (
    <div class="picker-preview" aria-hidden="true">
      <div class="picker-preview-head">
        <span class="picker-preview-query">
          {query ? (
            <>
              {query}
              <span class="picker-preview-caret" />
            </>
          ) : (
            'Pick up where you stopped'
          )}
        </span>
        <span class="picker-preview-status">{status ?? count}</span>
      </div>
      <div class="picker-preview-body">
        {saved ? (
          <div class="picker-preview-saved">
            <span class="picker-preview-check">✓</span>
            <strong>Saved to Downloads</strong>
            <span class="picker-preview-file">{saved.file}</span>
            {saved.words > 0 && (
              <span class="picker-preview-words">
                {saved.words.toLocaleString()} words carried
                {saved.turns !== undefined && ` · ${saved.turns} messages`}
                {saved.hours !== undefined && ` · ${saved.hours}h of work`}
              </span>
            )}
            <p>Attach it to any AI. It already tells them to read it and carry on rather than summarise it back to you.</p>
          </div>
        ) : (
          rows.map((row, i) => (
            <div
              key={i}
              class={`picker-preview-row${i === selected ? ' picker-preview-selected' : ''}${i === selected && pressed ? ' picker-preview-pressed' : ''}`}
            >
              <span class="picker-preview-dot" />
              <span class="picker-preview-text">
                <span class="picker-preview-title">{row.title}</span>
                <span class="picker-preview-meta">{row.meta}</span>
              </span>
            </div>
          ))
        )}
      </div>
      <div class="picker-preview-foot">
        <span>{footer}</span>
        <span class="picker-preview-hints">
          <kbd>↑↓</kbd>
          <kbd>↵</kbd>
          <kbd>{keyLabel('⌘↵')}</kbd>
        </span>
      </div>
    </div>
  );
}
