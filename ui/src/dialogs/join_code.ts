// Whether a typed invite code is long enough to send: ten letters or digits, whatever the
// dashes and blanks around them.

export function code_ready(code: string): boolean {
  return (code.match(/[A-Za-z0-9]/g)?.length ?? 0) >= 10;
}
