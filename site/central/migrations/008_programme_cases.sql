-- The testing programme's case logs: every entry a station appends (a case
-- opened, a confirmation test, a refusal, a cancellation after a failed
-- device check, a device check, a start refused before the wait, a remark),
-- under its number in the station's log. A resend stores nothing (the key is
-- the station and the number), and a station asks how many of its entries
-- the server it reaches holds and sends what follows: at least once, effect
-- exactly once, and a standby promoted with fewer entries is caught up.
CREATE TABLE qervo.case_entry (
    station text NOT NULL,
    entry_number integer NOT NULL CHECK (entry_number >= 0),
    kind smallint NOT NULL CHECK (kind BETWEEN 1 AND 7),
    case_number integer NOT NULL CHECK (case_number >= 0),
    event_time timestamptz NOT NULL,
    second_time timestamptz NOT NULL,
    value double precision NOT NULL,
    reference double precision NOT NULL,
    record_index integer NOT NULL,
    positive boolean NOT NULL,
    mode smallint NOT NULL CHECK (mode IN (0, 1)),
    outcome smallint NOT NULL CHECK (outcome BETWEEN 0 AND 5),
    subject_id text NOT NULL CHECK (length(subject_id) <= 16),
    reading text NOT NULL CHECK (length(reading) <= 24),
    device text NOT NULL CHECK (length(device) <= 64),
    remark text NOT NULL CHECK (length(remark) <= 96),
    received_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, entry_number)
);
-- A person's history, and each station's device checks newest first.
CREATE INDEX case_entry_subject_idx ON qervo.case_entry (subject_id, event_time DESC);
CREATE INDEX case_entry_case_idx ON qervo.case_entry (station, case_number);
CREATE INDEX case_entry_check_idx ON qervo.case_entry (station, device, entry_number DESC)
    WHERE kind = 5;
GRANT SELECT ON qervo.case_entry TO qervo_viewer;

-- Each case as it stands: its screening, its confirmation (the last one
-- taken), and its outcome (0 open, 1 confirmed, 2 not confirmed, 3 refused,
-- 4 late, 5 cancelled: device check failed) from its last ending entry.
CREATE VIEW qervo.programme_case AS
SELECT o.station, o.case_number, o.subject_id, o.device,
       o.event_time AS screening_time, o.reading AS screening_reading,
       o.second_time AS wait_ends, to_timestamp(o.reference) AS window_ends,
       c.second_time AS confirmation_start, c.event_time AS confirmation_time,
       c.reading AS confirmation_reading,
       coalesce(e.outcome, 0)::smallint AS outcome,
       coalesce(r.remarks, '') AS remarks
FROM qervo.case_entry o
LEFT JOIN LATERAL (
    SELECT x.second_time, x.event_time, x.reading FROM qervo.case_entry x
    WHERE x.station = o.station AND x.case_number = o.case_number AND x.kind = 2
    ORDER BY x.entry_number DESC LIMIT 1) c ON true
LEFT JOIN LATERAL (
    SELECT CASE x.kind WHEN 2 THEN x.outcome WHEN 3 THEN 3 ELSE 5 END AS outcome
    FROM qervo.case_entry x
    WHERE x.station = o.station AND x.case_number = o.case_number AND x.kind IN (2, 3, 4)
    ORDER BY x.entry_number DESC LIMIT 1) e ON true
LEFT JOIN LATERAL (
    SELECT string_agg(x.remark, '; ' ORDER BY x.entry_number) AS remarks
    FROM qervo.case_entry x
    WHERE x.station = o.station AND x.case_number = o.case_number AND x.kind IN (3, 7)) r ON true
WHERE o.kind = 1;
GRANT SELECT ON qervo.programme_case TO qervo_viewer;

-- Each station's analyzers and their last device check.
CREATE VIEW qervo.device_last_check AS
SELECT DISTINCT ON (station, device)
       station, device, event_time AS last_check, positive AS last_passed,
       value AS measured, reference, remark AS lot
FROM qervo.case_entry
WHERE kind = 5
ORDER BY station, device, entry_number DESC;
GRANT SELECT ON qervo.device_last_check TO qervo_viewer;

-- What each station says of its analyzer's status (its programme's settings
-- decide when a check is due): sent with its entries, the newest kept.
CREATE TABLE qervo.device_status (
    station text PRIMARY KEY,
    device text NOT NULL CHECK (length(device) <= 64),
    due timestamptz,
    out_of_service boolean NOT NULL,
    status_text text NOT NULL CHECK (length(status_text) <= 300),
    reported_at timestamptz NOT NULL DEFAULT now()
);
GRANT SELECT ON qervo.device_status TO qervo_viewer;

-- How many entries of the station's case log this server holds: the number
-- after its highest (entries arrive in order, in one transaction per call).
CREATE FUNCTION qervo.station_case_entries(p_station text) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
BEGIN
    PERFORM qervo.check_station(p_station);
    RETURN coalesce((SELECT max(entry_number) + 1 FROM qervo.case_entry WHERE station = p_station), 0);
END $$;
REVOKE ALL ON FUNCTION qervo.station_case_entries(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION qervo.station_case_entries(text) TO qervo_station;

-- A batch of a station's case entries, the arrays in parallel; entries it
-- holds already are kept as they are. Returns how many were new.
CREATE FUNCTION qervo.store_case_entries(
    p_station text, p_numbers integer[], p_kinds smallint[], p_case_numbers integer[],
    p_times bigint[], p_second_times bigint[], p_values double precision[],
    p_references double precision[], p_record_indexes integer[], p_positives boolean[],
    p_modes smallint[], p_outcomes smallint[], p_subject_ids text[], p_readings text[],
    p_devices text[], p_remarks text[]) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
DECLARE
    stored integer;
BEGIN
    PERFORM qervo.check_station(p_station);
    INSERT INTO qervo.case_entry (station, entry_number, kind, case_number, event_time, second_time,
                                  value, reference, record_index, positive, mode, outcome,
                                  subject_id, reading, device, remark)
    SELECT p_station, u.n, u.k, u.c, to_timestamp(u.t), to_timestamp(u.t2), u.v, u.r, u.i, u.p,
           u.m, u.o, u.s, u.rd, u.d, u.rm
    FROM unnest(p_numbers, p_kinds, p_case_numbers, p_times, p_second_times, p_values,
                p_references, p_record_indexes, p_positives, p_modes, p_outcomes, p_subject_ids,
                p_readings, p_devices, p_remarks)
         AS u(n, k, c, t, t2, v, r, i, p, m, o, s, rd, d, rm)
    ORDER BY u.n
    ON CONFLICT DO NOTHING;
    GET DIAGNOSTICS stored = ROW_COUNT;
    IF stored > 0 THEN
        PERFORM pg_notify('qervo_case', p_station);
    END IF;
    RETURN stored;
END $$;
REVOKE ALL ON FUNCTION qervo.store_case_entries(text, integer[], smallint[], integer[], bigint[],
    bigint[], double precision[], double precision[], integer[], boolean[], smallint[],
    smallint[], text[], text[], text[], text[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION qervo.store_case_entries(text, integer[], smallint[], integer[],
    bigint[], bigint[], double precision[], double precision[], integer[], boolean[], smallint[],
    smallint[], text[], text[], text[], text[]) TO qervo_station;

-- The station's analyzer status, newest kept.
CREATE FUNCTION qervo.store_device_status(p_station text, p_device text, p_due bigint,
                                          p_out_of_service boolean, p_status_text text)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
BEGIN
    PERFORM qervo.check_station(p_station);
    INSERT INTO qervo.device_status (station, device, due, out_of_service, status_text)
    VALUES (p_station, p_device, CASE WHEN p_due > 0 THEN to_timestamp(p_due) END,
            p_out_of_service, p_status_text)
    ON CONFLICT (station) DO UPDATE
        SET device = excluded.device, due = excluded.due,
            out_of_service = excluded.out_of_service, status_text = excluded.status_text,
            reported_at = now();
END $$;
REVOKE ALL ON FUNCTION qervo.store_device_status(text, text, bigint, boolean, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION qervo.store_device_status(text, text, bigint, boolean, text)
    TO qervo_station;
