-- Notifications of the testing programme: each case outcome a station's log
-- brings (confirmed, not confirmed, refused, late, cancelled) and each device
-- taken out of service (a failed check) leaves its key in
-- qervo.notify_case_pending and wakes the notifier in the transaction that
-- stores the entry, as a stored test does. The notifier turns each into
-- outbox rows, one per destination, with the case's station and the mail's
-- subject kept beside the body.
CREATE TABLE qervo.notify_case_pending (
    station text NOT NULL,
    entry_number integer NOT NULL,
    queued_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, entry_number)
);

-- The payload names no station and no person: anyone may LISTEN.
CREATE FUNCTION qervo.queue_case_notification() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
BEGIN
    INSERT INTO qervo.notify_case_pending (station, entry_number)
    VALUES (NEW.station, NEW.entry_number) ON CONFLICT DO NOTHING;
    PERFORM pg_notify('qervo_notify', 'case');
    RETURN NULL;
END $$;
REVOKE ALL ON FUNCTION qervo.queue_case_notification() FROM PUBLIC;
-- Kinds: 2 a confirmation (its outcome confirmed, not confirmed or late),
-- 3 a refusal, 4 a cancellation, 5 a device check (failed: out of service).
CREATE TRIGGER case_entry_queue_notification AFTER INSERT ON qervo.case_entry
    FOR EACH ROW WHEN (NEW.kind IN (2, 3, 4) OR (NEW.kind = 5 AND NOT NEW.positive))
    EXECUTE FUNCTION qervo.queue_case_notification();

-- A programme event's message has no test arrival; its station and the
-- mail's subject are kept with it.
ALTER TABLE qervo.notify_outbox ALTER COLUMN arrival DROP NOT NULL;
ALTER TABLE qervo.notify_outbox ADD COLUMN station text;
ALTER TABLE qervo.notify_outbox ADD COLUMN subject text;

REVOKE ALL ON qervo.notify_case_pending FROM PUBLIC;
GRANT SELECT ON qervo.case_entry TO qervo_notify;
GRANT SELECT, UPDATE, DELETE ON qervo.notify_case_pending TO qervo_notify;  -- UPDATE: FOR UPDATE
