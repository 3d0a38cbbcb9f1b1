import { useCallback, useEffect, useState } from 'react';
import { Button } from '@/ui';
import {
  disconnectConnection,
  isApiError,
  isRouteRefusal,
  listConnections,
  type ConnectedApp,
} from '@/store/accountService';
import { orderScopes, scopeLabel } from './scopes';

export const CONNECTIONS_LOAD_FAILED = 'Could not load connected apps. Check your connection.';
export const DISCONNECT_FAILED = 'Could not disconnect. Check your connection and try again.';

const connectedOn = (createdAt: string) => {
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? createdAt : date.toLocaleDateString();
};

/** The applications the account has let in, each with a way to let it go. */
export function ConnectedAppsSection() {
  const [apps, setApps] = useState<ConnectedApp[] | null>(null);
  const [hidden, setHidden] = useState(false);
  const [error, setError] = useState('');
  const [disconnecting, setDisconnecting] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      const list = await listConnections();
      setApps(Array.isArray(list) ? list : []);
      setError('');
    } catch (failure) {
      // A service without connected applications answers 404, and the desktop shell leaves these
      // routes to the browser: either way the section has nothing to offer here.
      if ((isApiError(failure) && failure.status === 404) || isRouteRefusal(failure)) setHidden(true);
      else setError(CONNECTIONS_LOAD_FAILED);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const disconnect = async (id: string) => {
    setDisconnecting(id);
    setError('');
    try {
      await disconnectConnection(id);
      await load();
    } catch {
      setError(DISCONNECT_FAILED);
    } finally {
      setDisconnecting(null);
    }
  };

  if (hidden) return null;
  return (
    <section aria-labelledby="connected-apps-heading" className="space-y-3">
      <h2 id="connected-apps-heading" className="text-sm font-medium">
        Connected apps
      </h2>
      {apps !== null && apps.length === 0 && (
        <p className="text-sm text-muted-foreground">AI assistants you connect to Quorvanel appear here.</p>
      )}
      {apps !== null && apps.length > 0 && (
        <ul className="divide-y rounded-xl border">
          {apps.map((app) => (
            <li key={app.id} className="flex items-center gap-3 px-3 py-2">
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm font-medium">{app.clientName}</p>
                <p className="text-xs text-muted-foreground">{orderScopes(app.scopes).map(scopeLabel).join(' · ')}</p>
                <p className="text-xs text-muted-foreground">Connected {connectedOn(app.createdAt)}</p>
              </div>
              <Button
                size="sm"
                variant="outline"
                disabled={disconnecting === app.id}
                onClick={() => void disconnect(app.id)}
              >
                Disconnect
              </Button>
            </li>
          ))}
        </ul>
      )}
      <p role="status" className="text-sm text-destructive">
        {error}
      </p>
    </section>
  );
}
