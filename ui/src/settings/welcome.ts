// What the first-run welcome stores when it is left.

/** What "Let’s go" writes, in order: the name when there is one, then `onboarded`. */
export async function finish_welcome(name: string, setSetting: (key: string, value: unknown) => Promise<void>) {
  if (name !== '') await setSetting('displayName', name);
  await setSetting('onboarded', true);
}
