/// <reference types="vite/client" />

// True in test builds, the dev server and Vitest; false in `vite build` for production.
declare const __BV_TEST_TRANSPORTS__: boolean;
