// The origin the tests serve the pages from. The build the sign-in tests use is made
// with it as its backend (tools/test.mjs), so the fake sign-in service answers there too.

export const origin = 'http://vorn.test';
