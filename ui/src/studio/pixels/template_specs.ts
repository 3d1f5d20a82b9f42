// The place for words each group of found text becomes: a text block's style and the values
// laid over it (position, width, turn, hint, lettering). The blocks themselves are made by the
// template module's `make_text_block`, so every default stays in one place.
import { estimate_lettering, type Lettering, type Pixels } from './lettering';
import { group_place, group_regions, place_regions, type FoundRegion, type GroupPlace } from './regions';

export interface BlockSpec {
  style: 'classic' | 'plain';
  overrides: Record<string, unknown>;
}

export interface StolenPlace { hint: string; cx: number; cy: number; w: number; h: number; angle: number }

export const SANS = 'Arial, Helvetica, sans-serif';

/** The block values a group gets from its lettering estimate, or from the detector's hints alone. */
export function block_spec(g: GroupPlace, W: number, lettering: Lettering | null): BlockSpec {
  const base = { x: g.p / W, y: g.y, valign: g.valign, w: g.w, rotation: g.angle, hint: g.hint, autoSize: true };
  if (lettering) {
    const effects = lettering.outline ? [{ kind: 'outline', width: lettering.outline.width, color: lettering.outline.color }] : [];
    const look = { size: lettering.size, color: lettering.color, uppercase: lettering.uppercase, effects, align: g.align };
    if (lettering.face === 'impact') return { style: 'classic', overrides: { ...base, ...look } };
    return { style: 'plain', overrides: { ...base, ...look, font: SANS, weight: lettering.face === 'bold' ? 700 : 400 } };
  }
  if (g.light && !g.flat) return { style: 'classic', overrides: { ...base, size: Math.max(0.04, (0.95 * g.thickness) / W) } };
  const color = g.light ? '#ffffff' : '#000000';
  const other = g.light ? '#000000' : '#ffffff';
  return {
    style: 'plain',
    overrides: {
      ...base, align: g.align, size: Math.max(0.03, (0.82 * g.thickness) / W), color,
      effects: g.flat ? [] : [{ kind: 'outline', width: 3, color: other }],
    },
  };
}

/** Block specs and place outlines for the found regions, with the lettering read from the sample. */
export function template_specs(found: FoundRegion[], W: number, H: number, sample: { before: Pixels; after: Pixels } | null): { specs: BlockSpec[]; places: StolenPlace[] } {
  const groups = group_regions(place_regions(found, W, H));
  const specs: BlockSpec[] = [];
  const places: StolenPlace[] = [];
  for (const members of groups) {
    const g = group_place(members, W, H);
    const lettering = sample ? estimate_lettering(sample.before, sample.after, members) : null;
    specs.push(block_spec(g, W, lettering));
    places.push({ hint: g.hint, cx: g.outline.cx, cy: g.outline.cy, w: g.outline.w, h: g.outline.h, angle: g.outline.angle });
  }
  return { specs, places };
}
