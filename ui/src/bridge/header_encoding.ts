// How raw-body calls carry their other arguments: `x-` request headers whose values are
// percent-encoded as a URI component, with absent, null and empty values left out.

export type HeaderValue = string | number | boolean | null | undefined;

export function encode_header_value(value: HeaderValue): string | null {
  if (value === null || value === undefined) return null;
  const text = String(value);
  if (text === '') return null;
  // encodeURIComponent keeps exactly ASCII letters, digits and - _ . ! ~ * ' ( ).
  return encodeURIComponent(text);
}

export function encode_headers(values: Record<string, HeaderValue>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(values)) {
    const encoded = encode_header_value(value);
    if (encoded !== null) out[name] = encoded;
  }
  return out;
}
