// The entry module every window loads: it picks the page from the window's path.

import { hydrate, render } from 'preact';
import { ErrorGuard } from './app/error_page';
import { Router, routePath } from './app/routes';
import { installRandomUuid, logUnhandledRejections } from './app/start';
import { keepTabInPage } from './app/tab_wrap';
import './styles/base.css';
import './styles/dot.css';
import './styles/pill.css';
import './styles/components.css';
import './styles/intro.css';
import './styles/onboarding.css';
import './styles/signin.css';
import './styles/home.css';

installRandomUuid();
logUnhandledRejections();
keepTabInPage();

const root = document.getElementById('root');
if (root) {
  const pathname = window.location.pathname;
  // Lets the style sheet give each window its own ground (the pill's is transparent).
  document.documentElement.dataset.route = routePath(pathname).slice(1) || 'root';
  const app = (
    <ErrorGuard>
      <Router pathname={pathname} />
    </ErrorGuard>
  );
  // A page rendered ahead of time for the web site is taken over rather than redrawn.
  if (root.hasChildNodes()) hydrate(app, root);
  else render(app, root);
}
