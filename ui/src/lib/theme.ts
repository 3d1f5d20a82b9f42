// Which palette the page uses: the `theme` setting, or the system's preference for "system".

export function theme_for(setting: unknown, prefersDark: boolean): 'dark' | 'light' {
  if (setting === 'dark') return 'dark';
  if (setting === undefined || setting === null || setting === 'system') return prefersDark ? 'dark' : 'light';
  return 'light';
}

export function apply_theme(setting: unknown) {
  const dark = typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
  document.documentElement.setAttribute('data-theme', theme_for(setting, dark));
}
