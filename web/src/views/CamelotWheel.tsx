// The Camelot wheel: the major keys on the outer ring, the minor keys inside;
// the key shown is filled, the keys that mix with it are marked.
import { camelotCode, keyFromCamelot, mixesWith, shortKeyName, wheelLabel } from "../measure/keys";

const centre = 120;
const rings = [
  { letter: "B", inner: 74, outer: 116 },
  { letter: "A", inner: 34, outer: 72 },
] as const;
const gap = 0.012;

// A point at the angle a (radians from 12 o'clock, clockwise) and radius r.
const at = (a: number, r: number): [number, number] => [centre + r * Math.sin(a), centre - r * Math.cos(a)];
const fixed = (n: number) => n.toFixed(2);

function sector(a0: number, a1: number, r0: number, r1: number): string {
  const [x0, y0] = at(a0, r1);
  const [x1, y1] = at(a1, r1);
  const [x2, y2] = at(a1, r0);
  const [x3, y3] = at(a0, r0);
  return (
    `M${fixed(x0)} ${fixed(y0)} A${r1} ${r1} 0 0 1 ${fixed(x1)} ${fixed(y1)} ` +
    `L${fixed(x2)} ${fixed(y2)} A${r0} ${r0} 0 0 0 ${fixed(x3)} ${fixed(y3)} Z`
  );
}

export function CamelotWheel({ index }: { index: number | null }) {
  const near = index === null ? [] : mixesWith(index);
  return (
    <svg className="wheel" viewBox="0 0 240 240" role="img" aria-label={wheelLabel(index)}>
      {rings.map((ring) =>
        Array.from({ length: 12 }, (_, i) => {
          const code = `${i === 0 ? 12 : i}${ring.letter}`;
          const key = keyFromCamelot(code);
          const state = key === index ? "on" : near.includes(key) ? "near" : "off";
          const a0 = ((i - 0.5) * 30 * Math.PI) / 180 + gap;
          const a1 = ((i + 0.5) * 30 * Math.PI) / 180 - gap;
          const [x, y] = at((i * 30 * Math.PI) / 180, (ring.inner + ring.outer) / 2);
          return (
            <g key={code} className={`wheel__seg wheel__seg--${state}`} data-code={camelotCode(key)}>
              <path d={sector(a0, a1, ring.inner, ring.outer)} />
              <text className="wheel__code" x={fixed(x)} y={fixed(y - 3)} textAnchor="middle">
                {code}
              </text>
              <text className="wheel__name" x={fixed(x)} y={fixed(y + 9)} textAnchor="middle">
                {shortKeyName(key)}
              </text>
            </g>
          );
        }),
      )}
    </svg>
  );
}
