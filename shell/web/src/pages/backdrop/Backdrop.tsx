// The backdrop window: a still gradient behind the other windows, nothing else.

export default function Backdrop() {
  return <div class="vorn-backdrop" />;
}
