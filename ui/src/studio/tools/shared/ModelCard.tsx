// The stealer's model card: what the first download is, its progress, and the credits.
import { unavailable_text } from '../../../lib/model_files';
import { whole_mb } from '../../../lib/text';
import { model_card_text, type StealModels } from './models';

export function ModelCard({ models, onDownload }: { models: StealModels; onDownload: () => void }) {
  const downloading = models.state === 'downloading';
  const pct = downloading && models.total ? Math.round((models.received / models.total) * 100) : 0;
  // Files this build can't download: named, with where they go, and no button that would fail.
  const unavailable = models.state === 'missing' ? models.unavailable ?? [] : [];
  if (unavailable.length && models.state === 'missing') {
    return (
      <div className="model-card">
        <h3>Needs files this build can’t download yet</h3>
        <p>{unavailable_text(unavailable, models.folder ?? '')}</p>
        <p className="muted">LaMa (Apache-2.0) · PaddleOCR (Apache-2.0) · ONNX Runtime (MIT)</p>
      </div>
    );
  }
  return (
    <div className="model-card">
      <h3>One download, then it works offline</h3>
      <p>{model_card_text(models.state === 'missing' ? models.missing : null)}</p>
      {downloading && (<><progress value={models.received} max={models.total || 1} /><p>{whole_mb(models.received)} of {whole_mb(models.total)} MB</p></>)}
      <p className="muted">LaMa (Apache-2.0) · PaddleOCR (Apache-2.0) · ONNX Runtime (MIT)</p>
      <button type="button" className="primary" disabled={downloading} onClick={onDownload}>{downloading ? `${pct}%` : 'Download'}</button>
    </div>
  );
}
