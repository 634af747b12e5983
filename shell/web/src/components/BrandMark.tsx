// Vorn's mark: a wave running into a line that ends in a dot.

interface BrandMarkProps {
  width?: number;
  height?: number;
  strokeWidth?: number;
  // Given, both paths take it and a path length of 1 so a page can draw them on.
  strokeClass?: string;
  dotClass?: string;
  dotColor?: string;
}

export function BrandMark({
  width = 30,
  height = 16,
  strokeWidth = 20,
  strokeClass,
  dotClass,
  dotColor,
}: BrandMarkProps) {
  const drawn = strokeClass ? { class: strokeClass, pathLength: 1 } : {};
  return (
    <svg
      width={width}
      height={height}
      viewBox="72 116 386 208"
      fill="none"
      stroke="currentColor"
      stroke-width={strokeWidth}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      <path d="M96 232 C120 168 142 296 168 208 C190 136 210 300 236 236" {...drawn} />
      <path d="M236 236 C258 196 286 256 324 256 L416 256" {...drawn} />
      <circle cx={416} cy={256} r={30} stroke="none" fill={dotColor ?? 'currentColor'} class={dotClass} />
    </svg>
  );
}
