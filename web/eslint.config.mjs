// The page's scripts each run in a scope of their own: the page in a browser
// window, the core's worker in a worker that brings in the core and fflate
// with importScripts, and the player in an AudioWorklet's module scope,
// which has no window, no timers and none of a worker's globals.  The rules
// are those that find faults; layout is left to the eye.
import js from '@eslint/js';
import globals from 'globals';

export default [
  {
    files: ['**/*.js', '**/*.mjs'],
    rules: {
      ...js.configs.recommended.rules,
      eqeqeq: 'error',
      // A catch that only outlives a failure may name the error it ignores.
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
      // A function may be called above its declaration, and may read a
      // variable declared further down, since it runs later; a variable read
      // in its own scope before its declaration throws.
      'no-use-before-define': ['error', { functions: false, classes: true, variables: false }],
      // Tape and member names are searched for control characters on
      // purpose, to show them as the console does.
      'no-control-regex': 'off',
      'array-callback-return': 'error',
      'no-constructor-return': 'error',
      'no-promise-executor-return': 'error',
      'no-self-compare': 'error',
      'no-sequences': 'error',
      'no-template-curly-in-string': 'error',
      'no-throw-literal': 'error',
      'no-unreachable-loop': 'error',
    },
  },
  {
    files: ['page.js'],
    languageOptions: {
      sourceType: 'script',
      // The page's own stop(), the Stop button's, stands in for the
      // window's, which nothing here calls.
      globals: { ...globals.browser, stop: 'off' },
    },
  },
  {
    files: ['app.js', 'deck-media.js'],
    languageOptions: { sourceType: 'script', globals: globals.browser },
  },
  {
    files: ['service-worker.js'],
    languageOptions: { sourceType: 'script', globals: globals.serviceworker },
  },
  {
    files: ['worker.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.worker, createTonecastCore: 'readonly', fflate: 'readonly' },
    },
  },
  {
    files: ['player-worklet.js'],
    languageOptions: {
      sourceType: 'module',
      globals: {
        AudioWorkletProcessor: 'readonly',
        console: 'readonly',
        currentFrame: 'readonly',
        registerProcessor: 'readonly',
        sampleRate: 'readonly',
      },
    },
  },
];
