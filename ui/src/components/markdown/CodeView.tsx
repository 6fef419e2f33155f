import { useEffect, useRef } from 'react';
import { loadLanguage } from './highlight';

// A read-only code view with line numbers, coloured by the language of the
// file name or of an info word. The editor is loaded on first use.

export function CodeView({ text, file, info, label }: { text: string; file?: string; info?: string; label: string }) {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let gone = false;
    let destroy = () => {};
    void (async () => {
      const [{ EditorState }, { EditorView, lineNumbers }, { syntaxHighlighting }, { classHighlighter }] = await Promise.all([
        import('@codemirror/state'),
        import('@codemirror/view'),
        import('@codemirror/language'),
        import('@lezer/highlight'),
      ]);
      const lang = await loadLanguage(file ? { file } : { info: info ?? '' });
      if (gone || !host.current) return;
      const view = new EditorView({
        parent: host.current,
        state: EditorState.create({
          doc: text,
          extensions: [
            lineNumbers(),
            EditorState.readOnly.of(true),
            EditorView.editable.of(false),
            EditorView.contentAttributes.of({ 'aria-label': label }),
            syntaxHighlighting(classHighlighter),
            ...(lang ? [lang] : []),
          ],
        }),
      });
      destroy = () => view.destroy();
    })();
    return () => {
      gone = true;
      destroy();
    };
  }, [text, file, info, label]);
  return <div className="code-view" ref={host} />;
}
