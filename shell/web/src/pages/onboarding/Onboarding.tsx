// The Onboarding page: a placeholder until its page is built. It already has its own
// module and route, so the page slots in here.

import { BrandMark } from '../../components/BrandMark';

export default function Onboarding() {
  return (
    <main class="vorn-placeholder vorn-paper vorn-centred">
      <BrandMark width={60} height={32} />
    </main>
  );
}
