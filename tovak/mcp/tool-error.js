'use strict';

// A failure whose text goes back to the AI app as the tool's answer: a short
// sentence that names no content of the user's.
class ToolError extends Error {}

module.exports = { ToolError };
