// Where the support page sends the user: a new mail message to the support team, opened
// by the system's mail program.
export const supportAddress = "support@brisvale.app";
export const supportMailUrl = `mailto:${supportAddress}`;
export const openUrlCommand = "plugin:opener|open_url";
