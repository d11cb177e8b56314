/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_ZUNA_API_URL?: string;
  readonly VITE_ZUNA_APP_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
