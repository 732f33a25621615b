// The page's view of the MCP server: the status, then the connected clients, read when the
// page opens and again after every change; and switching the server on or off. A status
// that cannot be read keeps what the page showed before (nothing, on the first load).
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../shell/command-error";
import { useShell } from "../../shell/ShellContext";
import type { McpClient, McpStatus } from "./mcp-status";
import { readClients, readStatus } from "./mcp-status";

export interface McpServer {
  status: McpStatus | undefined;
  clients: McpClient[];
  switching: boolean;
  reload: () => Promise<void>;
  setEnabled: (enabled: boolean) => Promise<void>;
}

export function useMcpServer(): McpServer {
  const { invoke, toaster } = useShell();
  const [status, setStatus] = useState<McpStatus | undefined>(undefined);
  const [clients, setClients] = useState<McpClient[]>([]);
  const [switching, setSwitching] = useState(false);
  const shown = useRef(true);

  const reload = useCallback(async () => {
    let next: McpStatus | undefined;
    try {
      next = readStatus(await invoke<unknown>("mcp_get_status"));
      if (next === undefined) throw new Error("the answer is not a status");
    } catch (error) {
      console.warn("[MCP] status failed:", errorText(error));
      return;
    }
    let list: McpClient[] = [];
    try {
      list = readClients(await invoke<unknown>("mcp_list_clients"));
    } catch (error) {
      console.warn("[MCP] listing the clients failed:", errorText(error));
    }
    if (!shown.current) return;
    setStatus(next);
    setClients(list);
  }, [invoke]);

  useEffect(() => {
    shown.current = true;
    void reload();
    return () => {
      shown.current = false;
    };
  }, [reload]);

  const setEnabled = async (enabled: boolean) => {
    if (switching) return;
    setSwitching(true);
    try {
      const next = readStatus(await invoke<unknown>("mcp_set_enabled", { enabled }));
      if (next !== undefined && shown.current) setStatus(next);
      else if (next === undefined) console.warn("[MCP] mcp_set_enabled answered no status");
    } catch (error) {
      console.warn("[MCP] mcp_set_enabled failed:", errorText(error));
      void toaster.showError("Couldn't change AI assistant access", errorText(error));
    } finally {
      if (shown.current) setSwitching(false);
    }
  };

  return { status, clients, switching, reload, setEnabled };
}
