import { config } from '../../config';
import { DEFAULT_TERMS } from '../../api/replies/market';

// The listing skill: a Markdown instruction file that lets an AI assistant
// gather a bot's listing from its folder, check it and submit it.

export function listingSkill(guestHost = config.marketGuestHost, submitPage = config.marketSubmit): string {
  const t = DEFAULT_TERMS;
  const endpoint = `${guestHost.replace(/\/+$/, '')}/v1/marketplace/guest/listings`;
  return `---
name: norva-bot-listing
description: Use when the user wants to list one of their Norva bots on the Norva marketplace. Gathers every field of the listing from the bot's folder, checks it against the marketplace's rules and submits it for review.
---

# List a Norva bot on the marketplace

## 1. What to gather

Read the bot's folder first. Ask the user only for what the folder does not answer.

| field | rule |
| --- | --- |
| \`name\` | 2 to 60 characters |
| \`tagline\` | up to 120 characters; one line, the result first |
| \`description\` | 20 to 4000 characters |
| \`category\` | exactly one of: ${t.categories.join(', ')} |
| \`priceCents\` | 0 for free, or ${t.minCents} to ${t.maxCents}; at most 3 free bots per seller |
| \`capabilities\` | 2 to 8 lines of 3 to 120 characters |
| \`demo\` | at least 2 and up to 16 turns, each \`{"role": "user" or "bot", "text"}\`, both roles present |
| \`samples\` | 3 to 12, each \`{"type": "image" or "video", "data", "caption"}\` with a caption of 2 to 200 characters; images PNG, JPEG, WebP, GIF or AVIF under 4 MB, videos MP4, WebM or QuickTime under 12 MB, all together under 30 MB; \`cover\` is the index of the cover sample |
| \`thumbnail\` | optional; 16:10 or 16:9, at least 1200 pixels wide, under 4 MB |
| \`icon\` | optional; at least 256 by 256, under 1 MB |
| \`videoUrl\` | optional; a YouTube, Loom, Vimeo or Wistia page |
| \`tools\` | 1 to 12, each \`{"name", "required", "note"}\` |
| \`needs\` | optional \`{"ai", "connectors": [...], "setup": [...]}\` |
| \`publisherName\` | the seller's name or company |
| \`publisherWebsite\` or \`publisherLinkedin\` | a full https address |
| \`sellerName\`, \`sellerEmail\` | who to write to about the review |
| \`files\` | \`[{"path", "content"}]\`: \`instructions.md\` required; text only; up to 60 files of 200 KB; relative paths without ".." |

## 2. How to make it sell

- Show the result, not the prompt: samples are real outputs of this bot.
- The cover sells it: pick the most striking sample as \`cover\`.
- Mix formats: a carousel, a document, a short video.
- Never put passwords, tokens or API keys in any file or sample.

## 3. How to submit

Either POST the JSON, with images and videos as base64 data URLs, to \`${endpoint}\` with the header \`User-Agent: norva-bot-listing\` and a 120 s timeout:

- 200 with \`status\` "unverified": accepted;
- 400: the reply names the one field to fix; fix it and send again;
- 409: the web address is taken; add a \`slug\` and send again.

Or paste the JSON into "Paste from Claude" on ${submitPage}.

## 4. What happens next

The seller confirms their e-mail address, a person reviews the listing, and an e-mail says when it is live or what needs changes.
`;
}
