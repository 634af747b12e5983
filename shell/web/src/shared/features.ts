// Build-time switches of the desktop pages, and the version shown in Settings (the
// application's own version).

export const features = {
  team: true,
  projectMemory: true,
  sharing: false,
} as const;

export const versionText = '0.9.19';
