import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// Logic lives in plain .ts files that never touch React at run time; views are .tsx.
const reactFree = ["react", "react-dom", "react-dom/client", "react-router"].map((name) => ({
  name,
  message: "Logic modules stay free of React: move this code into a .tsx view.",
  allowTypeImports: true,
}));

export default defineConfig(
  globalIgnores(["dist/", "node_modules/"]),
  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
  },
  { files: ["**/*.js", "harness/**/*.mjs"], extends: [tseslint.configs.disableTypeChecked] },
  reactHooks.configs.flat["recommended-latest"],
  {
    rules: {
      "@typescript-eslint/consistent-type-imports": "error",
      "@typescript-eslint/no-import-type-side-effects": "error",
    },
  },
  {
    files: ["src/**/*.ts"],
    rules: {
      "@typescript-eslint/no-restricted-imports": [
        "error",
        { paths: reactFree, patterns: [{ group: ["react/*", "react-dom/*"], allowTypeImports: true }] },
      ],
    },
  },
  {
    // The back end answers a failed command with its text, and invoke hands that string to
    // the caller unchanged: rejecting with strings is the bridge's contract.
    files: ["src/bridge/**/*.ts", "src/**/*.test.ts", "src/**/*.test.tsx"],
    rules: {
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
    },
  },
);
