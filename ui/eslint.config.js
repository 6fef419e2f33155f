import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The interface's lint: the TypeScript rules with type information (promises
// left floating, unsafe values) and the rules of React hooks. The node
// scripts beside it get the plain JavaScript rules.
export default tseslint.config(
  { ignores: ['dist/', 'test-artifacts/', 'node_modules/', 'src/api/commands/'] },
  js.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    extends: [...tseslint.configs.recommendedTypeChecked, reactHooks.configs.flat.recommended],
    languageOptions: {
      globals: globals.browser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      // A rejected command carries the native side's plain error text, not an Error.
      '@typescript-eslint/prefer-promise-reject-errors': 'off',
      // An async function without await still says "this answers a promise" (test bridges, act callbacks).
      '@typescript-eslint/require-await': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['**/*.{js,mjs}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
