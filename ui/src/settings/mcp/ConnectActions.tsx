// The buttons under the list of assistants: connect a new one, and revoke every one.
export function ConnectActions(props: {
  disabled: boolean;
  title: string | undefined;
  revokeAll: boolean;
  onConnect: () => void;
  onRevokeAll: () => void;
}) {
  return (
    <div className="bv-set-actions">
      <button
        type="button"
        className="bv-button bv-button--primary"
        disabled={props.disabled}
        title={props.title}
        onClick={props.onConnect}
      >
        Connect an assistant
      </button>
      {props.revokeAll && (
        <button type="button" className="bv-button" onClick={props.onRevokeAll}>
          Revoke all
        </button>
      )}
    </div>
  );
}
