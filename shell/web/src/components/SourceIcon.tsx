// The small picture of where a conversation came from: the assistant's logo for the
// families that have one, else the first letter of the source's label.

import { captureSourceLabel, defaultSource } from '../shared/capture_sources';

const logos: Readonly<Record<string, string>> = {
  chatgpt: '/openai-logo.svg',
  codex: '/openai-logo.svg',
  'claude-code': '/claude-logo.svg',
  'claude-web': '/claude-logo.svg',
  cowork: '/claude-logo.svg',
  gemini: '/gemini-logo.svg',
  grok: '/grok-logo.svg',
};

export function SourceIcon({ source }: { source: string | undefined }) {
  const id = source || defaultSource;
  const logo = Object.hasOwn(logos, id) ? logos[id] : null;
  if (logo) return <img class="vorn-source-icon" src={logo} alt="" width={18} height={18} />;
  return (
    <span class="vorn-source-icon vorn-source-letter" aria-hidden="true">
      {(captureSourceLabel(id).trim()[0] ?? '?').toUpperCase()}
    </span>
  );
}
