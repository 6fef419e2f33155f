import type { Bot } from '../../api/replies/bots';
import { raise, WINDOW_EVENTS } from '../../lib/events';
import { Button, Dialog, TextField } from '../../ui';
import { IconPicker } from './icons/IconPicker';
import type { BotActions, BotDialog } from './useBotActions';
import type { Toaster } from './useBotsHome';

// The dialogs that name, make, rename, restyle and delete a bot.

const NAME_IDEAS = ['Sunny', 'Pip', 'Juniper', 'Otto', 'Maple', 'Nova'];

interface Props {
  dialog: BotDialog;
  setDialog: (d: BotDialog) => void;
  actions: BotActions;
  activeBot: Bot | null;
  toast: Toaster;
  /** The bot list changed (a new icon). */
  reload: () => void;
}

export function BotDialogs({ dialog, setDialog, actions, activeBot, toast, reload }: Props) {
  if (!dialog) return null;
  const close = () => setDialog(null);
  switch (dialog.kind) {
    case 'name':
      return activeBot ? <NameDialog name={dialog.name} bot={activeBot} setName={(name) => setDialog({ kind: 'name', name })} save={actions.saveName} /> : null;
    case 'new':
      return (
        <Dialog
          open
          title="New bot"
          onClose={close}
          actions={
            <Button variant="primary" disabled={!dialog.name.trim()} onClick={() => void actions.createBot(dialog.name, dialog.role)}>
              Create bot
            </Button>
          }
        >
          <TextField label="Name" value={dialog.name} maxLength={40} required onChange={(name) => setDialog({ ...dialog, name })} />
          <TextField label="What does it do?" value={dialog.role} maxLength={120} onChange={(role) => setDialog({ ...dialog, role })} error={dialog.error} />
          <div className="new-bot-more">
            <Button icon="folder" onClick={() => void actions.fromCodeFolder()}>
              From a code folder
            </Button>
            <p className="muted">A bot that lives in your project and works on its own copy of it.</p>
            <Button
              variant="ghost"
              icon="download"
              onClick={() => {
                close();
                raise(WINDOW_EVENTS.openSettings, { section: 'import' });
              }}
            >
              Import bots from another app
            </Button>
          </div>
        </Dialog>
      );
    case 'rename':
      return (
        <Dialog
          open
          title={`Rename ${dialog.bot.name}`}
          onClose={close}
          actions={
            <Button variant="primary" onClick={() => void actions.rename(dialog.bot, dialog.name)}>
              Rename
            </Button>
          }
        >
          <form
            onSubmit={(e) => {
              e.preventDefault();
              void actions.rename(dialog.bot, dialog.name);
            }}
          >
            <TextField label="Name" value={dialog.name} maxLength={40} onChange={(name) => setDialog({ ...dialog, name })} />
          </form>
        </Dialog>
      );
    case 'icon':
      return <IconPicker bot={dialog.bot} toast={toast} onClose={close} onSaved={reload} />;
    case 'delete':
      return (
        <Dialog
          open
          title={`Delete ${dialog.bot.name}?`}
          onClose={close}
          actions={
            <>
              <Button onClick={close}>Cancel</Button>
              <Button variant="danger" onClick={() => void actions.remove(dialog.bot)}>
                Delete
              </Button>
            </>
          }
        >
          <p>Its chats stop and its folder moves to the bots trash, so you can still get it back.</p>
        </Dialog>
      );
  }
}

/** The standard bot's name prompt: closing it keeps the name it has. */
function NameDialog({ name, bot, setName, save }: { name: string; bot: Bot; setName: (name: string) => void; save: (name: string) => Promise<void> }) {
  return (
    <Dialog
      open
      title="Name your bot"
      onClose={() => void save(bot.name)}
      actions={
        <>
          <Button onClick={() => void save(bot.name)}>{`Keep "${bot.name}"`}</Button>
          <Button variant="primary" onClick={() => void save(name)}>
            Save name
          </Button>
        </>
      }
    >
      <p>This is your everyday helper. It chats, remembers how you like things done and runs jobs for you on a schedule. Give it a name you like.</p>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void save(name);
        }}
      >
        <TextField label="Name" value={name} maxLength={40} onChange={setName} />
      </form>
      <div className="name-ideas">
        {NAME_IDEAS.filter((n) => n !== name.trim())
          .slice(0, 4)
          .map((n) => (
            <button key={n} type="button" className="chip" onClick={() => setName(n)}>
              {n}
            </button>
          ))}
      </div>
    </Dialog>
  );
}
