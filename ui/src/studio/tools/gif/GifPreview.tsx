// The assembled frames played in loop order with their delays and the words drawn, on black.
import { useEffect, useRef, useState } from 'react';
import type { AssembledGif } from './assemble';
import { loop_order, type GifLoop } from '../shared/gif_math';
import { draw_words_layout, layout_size, type WordsLayout } from '../shared/media_ops';

export function GifPreview({ assembled, layout, loop }: { assembled: AssembledGif; layout: WordsLayout; loop: GifLoop }) {
  const ref = useRef<HTMLCanvasElement>(null);
  const [playing, setPlaying] = useState(true);
  const size = layout_size(layout);
  useEffect(() => {
    const c = ref.current;
    if (!c) return;
    const order = loop_order(assembled.frames.length, loop);
    let k = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const show = () => {
      if (!order.length) return;
      const i = order[k % order.length];
      draw_words_layout(c, layout, assembled.frames[i], '#000000');
      if (!playing) return;
      timer = setTimeout(() => { k++; show(); }, assembled.delays[i] || 100);
    };
    show();
    return () => clearTimeout(timer);
  }, [assembled, layout, loop, playing]);
  return (
    <div className="gif-preview">
      <canvas ref={ref} width={size.width} height={size.height} />
      <button type="button" onClick={() => setPlaying((p) => !p)}>{playing ? 'Pause' : 'Play'}</button>
    </div>
  );
}
