-- The device checks' class of the retention policy applied: the case logs'
-- device checks (kind 5) older than its period go with the tests' classes in
-- the same run, and the purge is logged as 'device-check'. The cases'
-- other entries are kept: a case's screening, confirmation, refusal and
-- cancellation stay as long as the case is looked at.
--
-- Deletes the tests past their class's period that no hold keeps and the
-- device checks past theirs, then drops the month partitions left empty
-- whose month ended before the shortest tests' period's limit; untimed tests
-- are never purged. The clock is the one test times are judged by. Returns
-- the log rows it wrote.
CREATE OR REPLACE FUNCTION qervo.retain_by_policy() RETURNS SETOF qervo.purge_log
LANGUAGE plpgsql SET search_path = pg_catalog, qervo SET TimeZone = 'UTC' AS $$
DECLARE
    at timestamptz := qervo.store_clock();
    negative_up_to timestamptz := at - (SELECT keep FROM qervo.retention_policy WHERE class = 'negative');
    positive_up_to timestamptz := at - (SELECT keep FROM qervo.retention_policy WHERE class = 'non-negative');
    check_up_to timestamptz := at - (SELECT keep FROM qervo.retention_policy WHERE class = 'device-check');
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

    -- A station's newest entry stays whatever it is: the server's count of
    -- the station's case log is the number after it, and the station sends
    -- what follows.
    DELETE FROM qervo.case_entry c
    WHERE c.kind = 5 AND c.event_time < check_up_to
      AND c.entry_number < (SELECT max(x.entry_number) FROM qervo.case_entry x
                            WHERE x.station = c.station);
    GET DIAGNOSTICS removed = ROW_COUNT;
    INSERT INTO qervo.purge_log (class, removed, up_to) VALUES ('device-check', removed, check_up_to)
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
