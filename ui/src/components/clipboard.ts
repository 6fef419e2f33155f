/** Put text on the clipboard; false when the webview refuses. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** A sentence that starts with a platform word ("a terminal") starts with a capital. */
export const capitalised = (s: string): string => s.charAt(0).toUpperCase() + s.slice(1);
