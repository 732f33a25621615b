// The page's changes to the connected assistants, each with its notice: change a client's
// permissions, revoke one or all, create a connection, add a token to Claude Desktop and
// copy the set-up text. A change that succeeds reloads the status and the list; each
// answers whether it succeeded so the view can close what it had open.
import { useMemo } from "react";
import { errorText } from "../../shell/command-error";
import { useShell } from "../../shell/ShellContext";
import { readCreatedToken } from "./mcp-status";

export interface McpActions {
  updateScopes: (id: string, scopes: string[]) => Promise<boolean>;
  revoke: (id: string | null) => Promise<boolean>;
  // The new client's token, or undefined when it could not be made.
  create: (args: Record<string, unknown>) => Promise<string | undefined>;
  addToClaudeDesktop: (token: string) => Promise<void>;
  copy: (text: string) => Promise<void>;
}

export function useMcpActions(reload: () => Promise<void>): McpActions {
  const { invoke, toaster } = useShell();
  return useMemo(() => {
    const fail = (command: string, title: string, error: unknown) => {
      console.warn(`[MCP] ${command} failed:`, errorText(error));
      void toaster.showError(title, errorText(error));
    };
    const done = (title: string, description: string) => void toaster.show(title, description, { variant: "success" });

    return {
      async updateScopes(id, scopes) {
        try {
          await invoke("mcp_update_client", { id, scopes });
        } catch (error) {
          fail("mcp_update_client", "Couldn't change the permissions", error);
          return false;
        }
        done("Permissions saved", "The assistant uses them from its next request.");
        await reload();
        return true;
      },
      async revoke(id) {
        try {
          await invoke("mcp_revoke_client", { id });
        } catch (error) {
          fail("mcp_revoke_client", "Couldn't revoke access", error);
          return false;
        }
        done(
          "Access revoked",
          id === null ? "No assistant can use Brisvale now." : "That assistant can no longer use Brisvale.",
        );
        await reload();
        return true;
      },
      async create(args) {
        let token: string | undefined;
        try {
          token = readCreatedToken(await invoke<unknown>("mcp_create_client", args));
        } catch (error) {
          fail("mcp_create_client", "Couldn't connect the assistant", error);
          return undefined;
        }
        if (token === undefined) {
          console.warn("[MCP] mcp_create_client answered no token");
          void toaster.showError("Couldn't connect the assistant", "");
        }
        // The client exists either way. The set-up text shows without waiting for the list.
        void reload();
        return token;
      },
      async addToClaudeDesktop(token) {
        try {
          await invoke("mcp_add_to_claude_desktop", { token });
        } catch (error) {
          fail("mcp_add_to_claude_desktop", "Couldn't add to Claude Desktop", error);
          return;
        }
        done("Added to Claude Desktop", "Quit Claude Desktop and open it again to use Brisvale.");
      },
      async copy(text) {
        try {
          await navigator.clipboard.writeText(text);
        } catch (error) {
          fail("copying the set-up text", "Couldn't copy", error);
          return;
        }
        done("Copied", "Paste it in your terminal or config file.");
      },
    };
  }, [invoke, toaster, reload]);
}
