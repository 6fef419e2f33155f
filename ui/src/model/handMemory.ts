// `remember` keeps nothing on this computer: it answers `saved` 0 whatever it
// is given. A memory typed by hand therefore has nowhere to go, and the
// screens that offer one say so instead of blaming the brain.

/** What "Add memory" and "Remember" say when the memory was not kept. */
export const HAND_MEMORY_UNAVAILABLE =
  'Adding a memory by hand is not available: Norva builds its memories from your notes and connected sources. Nothing was saved, and what you wrote is still here.';

/** The update's fallback forgot the old facts but could not keep the new wording. */
export const REPLACEMENT_NOT_KEPT =
  'The old facts were forgotten, but the new wording was not saved: adding a memory by hand is not available. Write it in one of your notes and Norva will learn it from there.';
