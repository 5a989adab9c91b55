// tr46 as whatwg-url uses it, with its tables loaded only for a host that
// needs them. UTS #46 maps a host of ASCII letters, digits and the other
// ASCII characters (none of them disallowed, since whatwg-url's parser does
// not use the STD3 rules) to its lower case and nothing else; a host with
// another character or a punycode label ("xn--") goes to the real tr46,
// which builds its mapping table and regular expressions (about 850 KiB of
// script memory) the first time it is used.
const kPlainAscii = /^[\x00-\x7f]*$/;
const kPunycodeLabel = /(^|\.)xn--/i;

function needsTables(domain) {
  return !kPlainAscii.test(domain) || kPunycodeLabel.test(domain);
}

export function toASCII(domain, options) {
  if (!needsTables(domain) && !options?.useSTD3ASCIIRules && !options?.verifyDNSLength && !options?.checkHyphens) {
    return domain.toLowerCase();
  }
  // eslint-disable-next-line global-require
  return require('tr46').toASCII(domain, options);
}

export function toUnicode(domain, options) {
  if (!needsTables(domain) && !options?.useSTD3ASCIIRules) {
    return { domain: domain.toLowerCase(), error: false };
  }
  // eslint-disable-next-line global-require
  return require('tr46').toUnicode(domain, options);
}
