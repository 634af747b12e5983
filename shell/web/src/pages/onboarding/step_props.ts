// What the welcome window hands each step. It lives apart from the page so the
// steps, which the page imports, never import the page back.

import type { DesktopApi } from '../../api/desktop_api';
import type { SignIn } from '../../auth/sign_in';

export interface StepProps {
  api: DesktopApi | null;
  signIn: SignIn;
  signInAvailable: boolean;
  next: () => void;
  // The picker shortcut's label (none when no shortcut could be registered) and the
  // grab and put-back keys, as the application names them.
  shortcut: string | null;
  tapKeys: [string, string];
  granted: boolean;
  setGranted: (granted: boolean) => void;
}
