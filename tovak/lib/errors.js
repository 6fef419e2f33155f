'use strict';

// A failure whose text is meant for the user: the native core passes it to
// the interface unchanged, so it must be a short sentence and hold no secret.
class UserError extends Error {}

module.exports = { UserError };
