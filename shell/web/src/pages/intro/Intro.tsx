// The intro window's page. It is part of the entry module because the intro window
// opens once, at first launch, and must show at once; the animation comes later.

export function Intro() {
  return <div class="vorn-placeholder vorn-night" />;
}
