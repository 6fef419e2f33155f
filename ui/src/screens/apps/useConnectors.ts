import { useEffect, useRef, useState } from 'react';
import { botsCall, routeErrorText } from '../../api/bots';
import { errorText } from '../../api/call';
import { readConnectorList } from '../../api/replies/botDetails';
import type { Connector } from './apps';

export interface ConnectorList {
  servers: Connector[];
  error: string | null;
}

// The connectors bots can use, read on opening; `load(true)` asks the brain
// server to look again. After "Connect" the user signs in in the browser, so
// `askOnReturn` makes the next focus of the window read the list afresh.
export function useConnectors() {
  const [list, setList] = useState<ConnectorList | null>(null);
  const [refreshOnFocus, setRefreshOnFocus] = useState(false);

  const load = (fresh: boolean) => {
    setList(null);
    botsCall('bots_connectors', { fresh }).then(
      (r) => setList(readConnectorList(r)),
      (e: unknown) => setList({ servers: [], error: routeErrorText(e) || errorText(e) }),
    );
  };
  const loadRef = useRef(load);
  useEffect(() => {
    loadRef.current = load;
  });
  useEffect(() => loadRef.current(false), []);
  useEffect(() => {
    if (!refreshOnFocus) return;
    const onFocus = () => {
      setRefreshOnFocus(false);
      loadRef.current(true);
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [refreshOnFocus]);

  return { list, load, askOnReturn: () => setRefreshOnFocus(true) };
}
