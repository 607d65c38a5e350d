-- Notifications of positives. Every stored test leaves its arrival number in
-- qervo.notify_pending and wakes the notifier (channel qervo_notify, the
-- arrival as payload) in the same transaction as the test, so no test is
-- missed while the notifier is down. The notifier turns each pending test at
-- or above the site's level into outbox rows, one per destination, in the
-- transaction that reads the test, and delivers them until they go through.
-- Every message and every attempt is logged in qervo.notify_log, which
-- viewers read and nobody changes.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qervo_notify') THEN
        CREATE ROLE qervo_notify NOLOGIN;
    END IF;
END $$;
GRANT USAGE ON SCHEMA qervo TO qervo_notify;

CREATE TABLE qervo.notify_pending (
    arrival bigint PRIMARY KEY,
    queued_at timestamptz NOT NULL DEFAULT now()
);

-- The payload is the arrival number only: anyone may LISTEN, and a station's
-- name or a person's ID has no place in a message every session can see.
CREATE FUNCTION qervo.queue_notification() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
BEGIN
    INSERT INTO qervo.notify_pending (arrival) VALUES (NEW.arrival) ON CONFLICT DO NOTHING;
    PERFORM pg_notify('qervo_notify', NEW.arrival::text);
    RETURN NULL;
END $$;
REVOKE ALL ON FUNCTION qervo.queue_notification() FROM PUBLIC;
CREATE TRIGGER test_queue_notification AFTER INSERT ON qervo.test
    FOR EACH ROW EXECUTE FUNCTION qervo.queue_notification();

-- One message to one destination, held until delivered. The body is fixed
-- when the row is written, so every attempt sends the same bytes.
CREATE TABLE qervo.notify_outbox (
    id bigserial PRIMARY KEY,
    idempotency_key uuid NOT NULL UNIQUE,
    arrival bigint NOT NULL,
    channel text NOT NULL CHECK (channel IN ('program', 'webhook', 'mail')),
    destination text NOT NULL,
    body text NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now(),
    attempts integer NOT NULL DEFAULT 0,
    next_attempt_at timestamptz NOT NULL DEFAULT now(),
    delivered_at timestamptz
);
CREATE INDEX notify_outbox_due_idx ON qervo.notify_outbox (next_attempt_at)
    WHERE delivered_at IS NULL;

-- Each message when queued (with its body) and each attempt with its outcome.
CREATE TABLE qervo.notify_log (
    id bigserial PRIMARY KEY,
    at timestamptz NOT NULL DEFAULT now(),
    outbox_id bigint NOT NULL,
    idempotency_key uuid NOT NULL,
    channel text NOT NULL,
    destination text NOT NULL,
    what text NOT NULL CHECK (what IN ('queued', 'delivered', 'failed')),
    attempt integer NOT NULL,
    detail text NOT NULL
);
CREATE INDEX notify_log_key_idx ON qervo.notify_log (idempotency_key);

CREATE FUNCTION qervo.refuse_log_change() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION 'the notification log is kept as written'
        USING ERRCODE = 'insufficient_privilege';
END $$;
CREATE TRIGGER notify_log_kept BEFORE UPDATE OR DELETE ON qervo.notify_log
    FOR EACH ROW EXECUTE FUNCTION qervo.refuse_log_change();
CREATE TRIGGER notify_log_not_truncated BEFORE TRUNCATE ON qervo.notify_log
    FOR EACH STATEMENT EXECUTE FUNCTION qervo.refuse_log_change();

REVOKE ALL ON qervo.notify_pending, qervo.notify_outbox, qervo.notify_log FROM PUBLIC;
GRANT SELECT ON qervo.test TO qervo_notify;
GRANT SELECT, UPDATE, DELETE ON qervo.notify_pending TO qervo_notify;  -- UPDATE: FOR UPDATE
GRANT SELECT, INSERT, UPDATE ON qervo.notify_outbox TO qervo_notify;
GRANT USAGE ON SEQUENCE qervo.notify_outbox_id_seq TO qervo_notify;
GRANT SELECT, INSERT ON qervo.notify_log TO qervo_notify;
GRANT USAGE ON SEQUENCE qervo.notify_log_id_seq TO qervo_notify;
GRANT SELECT ON qervo.notify_log, qervo.notify_outbox TO qervo_viewer;
