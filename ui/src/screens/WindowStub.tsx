// The windows whose screens arrive later (meeting banner, assistant notices, capture
// overlay): a transparent page that names its tree, so nothing shows by accident.
export function WindowStub({ tree, monitorIndex }: { tree: string; monitorIndex?: number }) {
  return <div className="bv-window-stub" data-window-tree={tree} data-monitor-index={monitorIndex} />;
}
