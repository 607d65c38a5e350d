-- Evidence and retention.
--
-- Retention by what a result is: each class of test is kept for its own
-- period (qervo.retention_policy, a setting per class), a legal hold on a
-- subject or on one test keeps it past that, and every purge leaves a row in
-- qervo.purge_log (class, how many, up to when, the partitions dropped) that
-- nobody changes or empties. A month partition is dropped only once nothing
-- is left in it, so a positive is never dropped with the negatives of its
-- month.
--
-- The stations' signed chains: after each batch a station hands in the
-- entries of its chains the database lacks (with each record's own bytes) and
-- the signed heads, kept as sent in qervo.chain_entry and qervo.chain_head;
-- the site sets each station's public key in qervo.station_key.
-- qervo-central verify recomputes the chains and compares every test row with
-- the record its chain holds, and notes in qervo.chain_check how far each
-- station verified.

-- ---- Retention ----

CREATE TABLE qervo.retention_policy (
    class text PRIMARY KEY CHECK (class IN ('non-negative', 'negative', 'device-check')),
    keep interval NOT NULL CHECK (keep >= interval '0')
);
INSERT INTO qervo.retention_policy (class, keep) VALUES
    ('non-negative', interval '5 years'),
    ('negative', interval '1 year'),
    ('device-check', interval '2 years');

-- The level from which a Normal result is non-negative, per unit code: 0.02
-- %BAC and its equivalents (blood 0.2 g/L and 0.2 per mille; breath at 2100:1
-- 0.095 mg/L, 95 ug/L, 9.5 ug/100mL). A Fast result is non-negative when it
-- failed. A unit without a row keeps its tests as non-negative.
CREATE TABLE qervo.negative_limit (
    unit_code smallint PRIMARY KEY CHECK (unit_code BETWEEN 0 AND 5),
    non_negative_from real NOT NULL CHECK (non_negative_from > 0)
);
INSERT INTO qervo.negative_limit (unit_code, non_negative_from) VALUES
    (0, 0.02), (1, 0.2), (2, 0.2), (3, 0.095), (4, 95), (5, 9.5);

CREATE FUNCTION qervo.test_is_negative(p_mode smallint, p_verdict smallint, p_unit_code smallint,
                                       p_value real) RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, qervo AS $$
    SELECT CASE
        WHEN p_mode = 0 THEN p_verdict = 0
        ELSE coalesce(p_value < (SELECT l.non_negative_from FROM qervo.negative_limit l
                                 WHERE l.unit_code = p_unit_code), false)
    END
$$;

-- A hold names a subject (every test of theirs) or one test (station, test
-- time and subject). Released holds stay, with the moment of release.
CREATE TABLE qervo.legal_hold (
    id bigserial PRIMARY KEY,
    subject_id text NOT NULL CHECK (length(subject_id) BETWEEN 1 AND 64),
    station text,
    test_time timestamptz,
    reason text NOT NULL CHECK (length(reason) BETWEEN 1 AND 500),
    placed_at timestamptz NOT NULL DEFAULT now(),
    placed_by name NOT NULL DEFAULT session_user,
    released_at timestamptz,
    released_by name,
    CHECK ((station IS NULL) = (test_time IS NULL))
);
CREATE INDEX legal_hold_subject_idx ON qervo.legal_hold (subject_id) WHERE released_at IS NULL;

CREATE FUNCTION qervo.test_is_held(p_station text, p_test_time timestamptz, p_subject_id text)
RETURNS boolean
LANGUAGE sql STABLE SET search_path = pg_catalog, qervo AS $$
    SELECT EXISTS (
        SELECT FROM qervo.legal_hold h
        WHERE h.released_at IS NULL AND h.subject_id = p_subject_id
          AND (h.station IS NULL OR (h.station = p_station AND h.test_time = p_test_time)))
$$;

CREATE TABLE qervo.purge_log (
    id bigserial PRIMARY KEY,
    purged_at timestamptz NOT NULL DEFAULT now(),
    class text NOT NULL,
    removed bigint NOT NULL,
    up_to timestamptz NOT NULL,
    partitions text[] NOT NULL DEFAULT '{}',
    run_by name NOT NULL DEFAULT session_user
);

-- The evidence tables are kept as written: no row changed, deleted or truncated.
CREATE FUNCTION qervo.refuse_evidence_change() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION '% is kept as written', TG_TABLE_NAME
        USING ERRCODE = 'insufficient_privilege';
END $$;
CREATE TRIGGER purge_log_kept BEFORE UPDATE OR DELETE ON qervo.purge_log
    FOR EACH ROW EXECUTE FUNCTION qervo.refuse_evidence_change();
CREATE TRIGGER purge_log_not_truncated BEFORE TRUNCATE ON qervo.purge_log
    FOR EACH STATEMENT EXECUTE FUNCTION qervo.refuse_evidence_change();

-- Deletes the tests past their class's period that no hold keeps, then drops
-- the month partitions left empty whose month ended before the shortest
-- period's limit; untimed tests are never purged. The clock is the one test
-- times are judged by. Returns the log rows it wrote.
CREATE FUNCTION qervo.retain_by_policy() RETURNS SETOF qervo.purge_log
LANGUAGE plpgsql SET search_path = pg_catalog, qervo SET TimeZone = 'UTC' AS $$
DECLARE
    at timestamptz := qervo.store_clock();
    negative_up_to timestamptz := at - (SELECT keep FROM qervo.retention_policy WHERE class = 'negative');
    positive_up_to timestamptz := at - (SELECT keep FROM qervo.retention_policy WHERE class = 'non-negative');
    timed_from constant timestamptz := '1970-01-02 00:00:00+00';
    removed bigint;
    dropped text[] := '{}';
    empty boolean;
    part record;
    logged qervo.purge_log;
BEGIN
    DELETE FROM qervo.test t
    WHERE t.test_time >= timed_from AND t.test_time < negative_up_to
      AND qervo.test_is_negative(t.mode, t.verdict, t.unit_code, t.value)
      AND NOT qervo.test_is_held(t.station, t.test_time, t.subject_id);
    GET DIAGNOSTICS removed = ROW_COUNT;
    INSERT INTO qervo.purge_log (class, removed, up_to) VALUES ('negative', removed, negative_up_to)
        RETURNING * INTO logged;
    RETURN NEXT logged;

    DELETE FROM qervo.test t
    WHERE t.test_time >= timed_from AND t.test_time < positive_up_to
      AND NOT qervo.test_is_negative(t.mode, t.verdict, t.unit_code, t.value)
      AND NOT qervo.test_is_held(t.station, t.test_time, t.subject_id);
    GET DIAGNOSTICS removed = ROW_COUNT;
    INSERT INTO qervo.purge_log (class, removed, up_to) VALUES ('non-negative', removed, positive_up_to)
        RETURNING * INTO logged;
    RETURN NEXT logged;

    FOR part IN
        SELECT c.relname
        FROM pg_inherits i
        JOIN pg_class c ON c.oid = i.inhrelid
        WHERE i.inhparent = 'qervo.test'::regclass
          AND c.relname ~ '^test_y[0-9]{4}m[0-9]{2}$'
          AND make_timestamptz(substr(c.relname, 7, 4)::int, substr(c.relname, 12, 2)::int, 1, 0, 0, 0)
              + interval '1 month' <= greatest(negative_up_to, positive_up_to)
        ORDER BY c.relname
    LOOP
        EXECUTE format('SELECT NOT EXISTS (SELECT FROM qervo.%I)', part.relname) INTO empty;
        IF empty THEN
            EXECUTE format('DROP TABLE qervo.%I', part.relname);
            dropped := dropped || part.relname::text;
        END IF;
    END LOOP;
    INSERT INTO qervo.purge_log (class, removed, up_to, partitions)
        VALUES ('partition', coalesce(array_length(dropped, 1), 0), greatest(negative_up_to, positive_up_to), dropped)
        RETURNING * INTO logged;
    RETURN NEXT logged;
END $$;
REVOKE ALL ON FUNCTION qervo.retain_by_policy() FROM PUBLIC;

REVOKE ALL ON qervo.retention_policy, qervo.negative_limit, qervo.legal_hold, qervo.purge_log
    FROM PUBLIC;
GRANT SELECT ON qervo.retention_policy, qervo.negative_limit, qervo.legal_hold, qervo.purge_log
    TO qervo_viewer;

-- ---- The stations' chain heads ----

-- A station's public key, as its folder publishes it (station.pub), set by
-- the site's administrator; its fingerprint is what heads name.
CREATE TABLE qervo.station_key (
    station text PRIMARY KEY REFERENCES qervo.station (name) ON DELETE CASCADE,
    public_key text NOT NULL CHECK (length(public_key) BETWEEN 1 AND 1000),
    fingerprint text NOT NULL CHECK (fingerprint ~ '^[0-9a-f]{64}$'),
    set_at timestamptz NOT NULL DEFAULT now()
);

-- Every head a station sent, as it sent it: the text is what the signature
-- covers and what qervo-central verify checks; the columns are read from it.
CREATE TABLE qervo.chain_head (
    id bigserial PRIMARY KEY,
    station text NOT NULL,
    file text NOT NULL CHECK (length(file) BETWEEN 1 AND 255),
    records bigint NOT NULL CHECK (records >= 0),
    head text NOT NULL CHECK (length(head) BETWEEN 1 AND 1024),
    received_at timestamptz NOT NULL DEFAULT now(),
    UNIQUE (station, head)
);
CREATE INDEX chain_head_station_idx ON qervo.chain_head (station, file, records DESC);

CREATE TRIGGER chain_head_kept BEFORE UPDATE OR DELETE ON qervo.chain_head
    FOR EACH ROW EXECUTE FUNCTION qervo.refuse_evidence_change();
CREATE TRIGGER chain_head_not_truncated BEFORE TRUNCATE ON qervo.chain_head
    FOR EACH STATEMENT EXECUTE FUNCTION qervo.refuse_evidence_change();

-- The chains' entries, each with its record's own bytes, as the stations
-- keep them: `chain` is the hex hash of a chain's first entry, which tells
-- apart the chains a file name had (a backup starts the file anew). Kept as
-- written, like the heads.
CREATE TABLE qervo.chain_entry (
    station text NOT NULL,
    file text NOT NULL CHECK (length(file) BETWEEN 1 AND 255),
    chain text NOT NULL CHECK (chain ~ '^[0-9a-f]{64}$'),
    position bigint NOT NULL CHECK (position >= 0),
    record bytea NOT NULL CHECK (length(record) BETWEEN 1 AND 4096),
    photo_state smallint NOT NULL CHECK (photo_state BETWEEN 0 AND 2),
    photo_digest bytea NOT NULL CHECK (length(photo_digest) = 32),
    entry_hash bytea NOT NULL CHECK (length(entry_hash) = 32),
    PRIMARY KEY (station, file, chain, position)
);
CREATE TRIGGER chain_entry_kept BEFORE UPDATE OR DELETE ON qervo.chain_entry
    FOR EACH ROW EXECUTE FUNCTION qervo.refuse_evidence_change();
CREATE TRIGGER chain_entry_not_truncated BEFORE TRUNCATE ON qervo.chain_entry
    FOR EACH STATEMENT EXECUTE FUNCTION qervo.refuse_evidence_change();

-- A station's way to hand in entries from `p_first` on, at most 1000 a call.
CREATE FUNCTION qervo.store_chain_entries(
    p_station text, p_file text, p_chain text, p_first bigint, p_records bytea[],
    p_photo_states smallint[], p_photo_digests bytea[], p_hashes bytea[]) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
DECLARE
    stored integer;
BEGIN
    PERFORM qervo.check_station(p_station);
    IF coalesce(array_length(p_records, 1), 0) > 1000 THEN
        RAISE EXCEPTION 'at most 1000 chain entries a call' USING ERRCODE = 'QV001';
    END IF;
    INSERT INTO qervo.chain_entry (station, file, chain, position, record, photo_state,
                                   photo_digest, entry_hash)
    SELECT p_station, p_file, p_chain, p_first + u.n - 1, u.record, u.state, u.digest, u.hash
    FROM unnest(p_records, p_photo_states, p_photo_digests, p_hashes)
         WITH ORDINALITY AS u(record, state, digest, hash, n)
    ON CONFLICT DO NOTHING;
    GET DIAGNOSTICS stored = ROW_COUNT;
    RETURN stored;
END $$;
REVOKE ALL ON FUNCTION qervo.store_chain_entries(text, text, text, bigint, bytea[], smallint[],
                                                 bytea[], bytea[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION qervo.store_chain_entries(text, text, text, bigint, bytea[], smallint[],
                                                    bytea[], bytea[]) TO qervo_station;

-- How many entries of a chain the database holds from its start: where a
-- station goes on.
CREATE FUNCTION qervo.chain_entries_held(p_station text, p_file text, p_chain text)
RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
BEGIN
    PERFORM qervo.check_station(p_station);
    RETURN (SELECT coalesce(max(position) + 1, 0) FROM qervo.chain_entry
            WHERE station = p_station AND file = p_file AND chain = p_chain);
END $$;
REVOKE ALL ON FUNCTION qervo.chain_entries_held(text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION qervo.chain_entries_held(text, text, text) TO qervo_station;

-- What the last run of qervo-central verify found per station, for the page.
CREATE TABLE qervo.chain_check (
    station text PRIMARY KEY,
    verified_records bigint NOT NULL,
    verified_up_to timestamptz,   -- the test time of the last verified test
    checked_at timestamptz NOT NULL DEFAULT now(),
    finding text NOT NULL DEFAULT ''
);

-- A station's way to hand in a head: bounded, its own station only, stored once.
CREATE FUNCTION qervo.store_chain_head(p_station text, p_file text, p_records bigint, p_head text)
RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
BEGIN
    PERFORM qervo.check_station(p_station);
    INSERT INTO qervo.chain_head (station, file, records, head)
    VALUES (p_station, p_file, p_records, p_head)
    ON CONFLICT DO NOTHING;
    RETURN FOUND;
END $$;
REVOKE ALL ON FUNCTION qervo.store_chain_head(text, text, bigint, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION qervo.store_chain_head(text, text, bigint, text) TO qervo_station;

REVOKE ALL ON qervo.station_key, qervo.chain_head, qervo.chain_entry, qervo.chain_check FROM PUBLIC;
GRANT SELECT ON qervo.station_key, qervo.chain_head, qervo.chain_check TO qervo_viewer;
