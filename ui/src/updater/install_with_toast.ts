// Installing the offered update from a button: a failure is shown as an error toast.
import { error_text } from '../bridge/transport';
import { error_toast } from '../components/toast_bus';
import type { UpdaterView } from './use_updater';

export function install_with_toast(u: UpdaterView['updater']) {
  u.install().catch((e) => error_toast(error_text(e)));
}
