import { Button, Dialog } from '../../ui';

/** An in-page confirmation: the question, and the action's own button. */
export function Confirm({ text, action, danger = false, onConfirm, onCancel }: { text: string; action: string; danger?: boolean; onConfirm: () => void; onCancel: () => void }) {
  return (
    <Dialog
      open
      title={action}
      onClose={onCancel}
      actions={
        <>
          <Button onClick={onCancel}>Cancel</Button>
          <Button variant={danger ? 'danger' : 'primary'} onClick={onConfirm}>
            {action}
          </Button>
        </>
      }
    >
      <p>{text}</p>
    </Dialog>
  );
}
