// A QR code (error correction level M, size chosen by the generator) drawn as scalable SVG
// from the module matrix: one square per dark module, a quiet margin of whole cells.
import './sync.css';
import { useMemo, type ReactElement } from 'react';
import { qr_matrix } from './qr_matrix';

export function QrCode({ text, cell, margin, expired, label }: { text: string; cell: number; margin: number; expired?: boolean; label?: string }) {
  const m = useMemo(() => qr_matrix(text), [text]);
  const size = (m.length + 2 * margin) * cell;
  const squares: ReactElement[] = [];
  m.forEach((row, r) => row.forEach((dark, c) => {
    if (dark) squares.push(<rect key={r * m.length + c} x={(c + margin) * cell} y={(r + margin) * cell} width={cell} height={cell} />);
  }));
  return (
    <svg className={`qr${expired ? ' expired' : ''}`} viewBox={`0 0 ${size} ${size}`} role="img" aria-label={label ?? 'QR code'} shapeRendering="crispEdges">
      <rect width={size} height={size} fill="#fff" />
      <g fill="#000">{squares}</g>
    </svg>
  );
}
