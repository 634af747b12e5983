// What a rejected command said, as the person should read it: the command's own text
// (the application rejects with a bare string), else the page's fallback.

export function rejectionText(reason: unknown, fallback: string): string {
  if (typeof reason === 'string' && reason.trim() !== '') return reason;
  if (reason instanceof Error && reason.message !== '') return reason.message;
  return fallback;
}
