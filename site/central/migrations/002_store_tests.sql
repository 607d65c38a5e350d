-- A batch of a station's tests in one call: one check, one partition look-up
-- for each month, one insert and one notification, where store_test takes a
-- round of each for every test. The arrays run in parallel, in the order of
-- the station's data file, which is the order of arrival.
CREATE FUNCTION qervo.store_tests(
    p_station text, p_test_times bigint[], p_subject_ids text[], p_subject_names text[],
    p_modes smallint[], p_verdicts smallint[], p_unit_codes smallint[],
    p_low_thresholds real[], p_high_thresholds real[], p_values real[],
    p_photo_flags boolean[], p_photos bytea[]) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
DECLARE
    month timestamptz;
    stored integer;
BEGIN
    PERFORM qervo.check_station(p_station);
    FOR month IN SELECT DISTINCT date_trunc('month', to_timestamp(t) AT TIME ZONE 'UTC') AT TIME ZONE 'UTC'
                 FROM unnest(p_test_times) AS t LOOP
        PERFORM qervo.ensure_month(month);
    END LOOP;
    INSERT INTO qervo.test (station, test_time, subject_id, subject_name, mode, verdict, unit_code,
                            low_threshold, high_threshold, value, photo_flag, photo)
    SELECT p_station, to_timestamp(u.t), u.id, u.name, u.mode, u.verdict, u.unit,
           u.low, u.high, u.value, u.flag, u.photo
    FROM unnest(p_test_times, p_subject_ids, p_subject_names, p_modes, p_verdicts, p_unit_codes,
                p_low_thresholds, p_high_thresholds, p_values, p_photo_flags, p_photos)
         WITH ORDINALITY AS u(t, id, name, mode, verdict, unit, low, high, value, flag, photo, n)
    ORDER BY u.n
    ON CONFLICT DO NOTHING;
    GET DIAGNOSTICS stored = ROW_COUNT;
    IF stored > 0 THEN
        PERFORM pg_notify('qervo_test', p_station);
    END IF;
    RETURN stored;
END $$;
REVOKE ALL ON FUNCTION qervo.store_tests(text, bigint[], text[], text[], smallint[], smallint[],
                                         smallint[], real[], real[], real[], boolean[], bytea[])
    FROM PUBLIC;
GRANT EXECUTE ON FUNCTION qervo.store_tests(text, bigint[], text[], text[], smallint[], smallint[],
                                            smallint[], real[], real[], real[], boolean[], bytea[])
    TO qervo_station;
