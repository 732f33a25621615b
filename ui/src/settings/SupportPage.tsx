// "Customer Support": one card that opens a new mail message to the support team in the
// system's mail program.
import { useShell } from "../shell/ShellContext";
import { PageFrame } from "./PageFrame";
import { openUrlCommand, supportAddress, supportMailUrl } from "./support";
import "./settings-pages.css";

export default function SupportPage() {
  const { invoke } = useShell();
  const email = () => {
    invoke(openUrlCommand, { url: supportMailUrl }).catch((error: unknown) =>
      console.warn("[Support] opening the mail message failed:", error),
    );
  };
  return (
    <PageFrame title="Customer Support" description="Contact the Brisvale support team by email for help.">
      <section className="bv-card bv-support" aria-labelledby="bv-support-title">
        <h3 id="bv-support-title" className="bv-card__title">
          Support by Email
        </h3>
        <p className="bv-card__text">For help and support, please email us at:</p>
        <p className="bv-support__address">{supportAddress}</p>
        <div>
          <button type="button" className="bv-button bv-button--primary" onClick={email}>
            Email Support
          </button>
        </div>
      </section>
    </PageFrame>
  );
}
